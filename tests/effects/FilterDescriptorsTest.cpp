// Filter descriptors: the typed reads, the name look-up and the checked writes.
#include <gtest/gtest.h>

#include "effects/filters/zl_ImageProcessing_Filters.h"

TEST(FilterDescriptors, NewDescriptorHasColourChannelsAndNothingElse) {
  TZL_ProcFilter f;
  EXPECT_TRUE(f.Channels_Flags.Contains(ch_Red));
  EXPECT_TRUE(f.Channels_Flags.Contains(ch_Green));
  EXPECT_TRUE(f.Channels_Flags.Contains(ch_Blue));
  EXPECT_FALSE(f.Channels_Flags.Contains(ch_Alpha));
  // Three bits make 7, so apart from the colour flags tested above nothing else is set.
  EXPECT_EQ(f.Channels_Flags.Bits(), 7);
  EXPECT_EQ(f.Params().Count(), 0);
  EXPECT_TRUE(f.Name.empty());
  EXPECT_FALSE(f.OnFilterProgress);
  // Looking up a name in an empty list gives a null pointer, not an exception.
  EXPECT_EQ(f.Params().Param_Byname("Sigma"), nullptr);
}

TEST(FilterDescriptors, ReadsConvertTheStoredKind) {
  struct Case {
    TZL_ProcFilter_Value v;
    int32_t asInt;
    uint8_t asByte;
    uint32_t asCard;
    double asDouble;
    bool asBool;
    std::string asText;
  };
  // Integers keep their low bits in narrower reads: 300 - 256 = 44 as a byte, and 4000000000 -
  // 4294967296 = -294967296 as a signed integer. Halves round to the even neighbour, so 2.5 gives
  // 2 but 3.5 gives 4. Any non-zero number reads as true, and a value never set reads as zero,
  // false or empty text.
  const Case cases[] = {
      {ZL_FilterValue(300), 300, 44, 300, 300.0, true, "300"},
      {ZL_FilterValue(2.5), 2, 2, 2, 2.5, true, "2.5"},
      {ZL_FilterValue(3.5), 4, 4, 4, 3.5, true, "3.5"},
      {ZL_FilterValue(-1), -1, 255, 0xFFFFFFFFu, -1.0, true, "-1"},
      {ZL_FilterValue(4000000000u), -294967296, 0, 4000000000u, 4000000000.0, true, "4000000000"},
      {ZL_FilterValue(0), 0, 0, 0, 0.0, false, "0"},
      {TZL_ProcFilter_Value{}, 0, 0, 0, 0.0, false, ""},
      {ZL_FilterValue(true), 1, 1, 1, 1.0, true, "True"},
      {ZL_FilterValue("12"), 12, 12, 12, 12.0, true, "12"},
  };
  for (const Case& c : cases) {
    TZL_ProcFilter_Param p;
    p.SetValue(c.v, pt_double);  // the declared type plays no part in a read
    SCOPED_TRACE(c.asText);
    EXPECT_EQ(p.GetValue_int(qt_Value), c.asInt);
    EXPECT_EQ(p.GetValue_byte(qt_Value), c.asByte);
    EXPECT_EQ(p.GetValue_Cardinal(qt_Value), c.asCard);
    EXPECT_DOUBLE_EQ(p.GetValue_double(qt_Value), c.asDouble);
    EXPECT_FLOAT_EQ(p.GetValue_single(qt_Value), static_cast<float>(c.asDouble));
    EXPECT_EQ(p.GetValue_bool(qt_Value), c.asBool);
    EXPECT_EQ(p.GetValue_string(qt_Value), c.asText);
  }
  TZL_ProcFilter_Param bad;
  bad.SetValue(ZL_FilterValue("wide"), pt_string);
  // Text that is no number fails only when a number is asked for; the stored text can still be
  // read afterwards.
  EXPECT_THROW(bad.GetValue_int(qt_Value), EConvertError);
  EXPECT_EQ(bad.GetValue_string(qt_Value), "wide");
}

TEST(FilterDescriptors, BoundsAreCheckedForTypeAndNeverClamp) {
  TZL_ProcFilter_Params list;
  TZL_ProcFilter_Param* p = list.AddParam("Sigma", 2.0, pt_double);
  // Never set: 0, false, empty.
  EXPECT_EQ(p->GetValue_int(qt_Min), 0);
  EXPECT_FALSE(p->GetValue_bool(qt_Max));
  EXPECT_EQ(p->GetValue_string(qt_Min), "");
  // The type passed must match the declared pt_double. The refusal comes before anything is
  // stored, so the minimum still counts as unassigned.
  EXPECT_THROW(p->SetMin(ZL_FilterValue(1), pt_Int), EAssertionFailed);
  EXPECT_FALSE(p->MinAssigned());
  EXPECT_EQ(p->GetValue_double(qt_Min), 0.0);
  p->SetMin(0.5, pt_double);
  p->SetMax(1.5, pt_double);
  EXPECT_TRUE(p->MinAssigned());
  EXPECT_TRUE(p->MaxAssigned());
  EXPECT_DOUBLE_EQ(p->GetValue_double(qt_Value), 2.0);  // above the maximum, kept
  double lo = 0, hi = 0;
  bool ok = false;
  // ok starts false, so the call itself has to report that both bounds are there.
  p->GetMinMax_double(lo, hi, ok);
  EXPECT_TRUE(ok);
  EXPECT_DOUBLE_EQ(lo, 0.5);
  EXPECT_DOUBLE_EQ(hi, 1.5);
  // A parameter declared double and given the integer 3.
  TZL_ProcFilter_Param* q = list.AddParam("Count", ZL_FilterValue(3), pt_double);
  // The stored integer is converted on reading, although the declared type is double.
  EXPECT_DOUBLE_EQ(q->GetValue_double(qt_Value), 3.0);
  EXPECT_EQ(q->GetValue_Cardinal(qt_Value), 3u);
}

TEST(FilterDescriptors, NamesAreExactAndTheFirstOfEqualsWins) {
  TZL_ProcFilter f;
  TZL_ProcFilter_Param* first = f.Params().AddParam("Sigma", 1.0, pt_double);
  f.Params().AddParam("Sigma", 9.0, pt_double);
  EXPECT_EQ(f.Params().Param_Byname("Sigma"), first);
  EXPECT_EQ(f.Params().Param_Byname("sigma"), nullptr);
  EXPECT_EQ(f.Params().Param_Byname("Sigm"), nullptr);
  // The second parameter of the same name is hidden from the name look-up and can be reached only
  // by its index.
  EXPECT_EQ(f.Params().GetParam(1)->GetValue_double(qt_Value), 9.0);
  // An index equal to the count raises the assertion error, whereas a negative one raises the list
  // error tested next.
  EXPECT_THROW(f.Params().GetParam(f.Params().Count()), EAssertionFailed);
  // Caught by hand because the message, with the index in it, is checked too; ADD_FAILURE covers
  // the case where nothing is thrown.
  try {
    f.Params().GetParam(-1);
    ADD_FAILURE() << "no error for a negative index";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
  }
  TZL_ProcFilter_Param other;
  other.Name = "Radius";
  other.SetValue(ZL_FilterValue(5), pt_Int);
  // SetParam replaces an existing entry and does not append: with two parameters, index 2 is
  // already out of range.
  EXPECT_THROW(f.Params().SetParam(2, other), EAssertionFailed);
  // Overwrites the second "Sigma", name included, so the count stays at 2.
  f.Params().SetParam(1, other);
  EXPECT_EQ(f.Params().Param_Byname("Radius")->GetValue_int(qt_Value), 5);
  EXPECT_EQ(f.Params().Count(), 2);
}
