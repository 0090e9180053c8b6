// The pages of the processing previews dialog without a window: each page's values with their
// ranges and starting values, which pages a set of effects offers, and one page's operation run
// on a picture through the processing component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/processing/PixoProc.h"

struct TPreviewsParam {
  const char* Caption;
  double Min, Max, Default;
  int32_t Decimals = 0;
  // A value with named choices shows as a list (Min .. Max index the names).
  std::vector<const char*> Choices = {};
};

struct TPreviewsPage {
  TPreviewEffect Effect;
  const char* Caption;
  std::vector<TPreviewsParam> Params;
};

// Every page in the dialog's order.
const std::vector<TPreviewsPage>& Previews_Pages();
// The pages of a set of effects (peAll: every page), as indexes into Previews_Pages().
std::vector<int32_t> Previews_PagesOf(TPreviewEffects Effects);
std::vector<double> Previews_Defaults(const TPreviewsPage& Page);

// The page's operation with Values (one per parameter) on Bitmap, a px24RGB picture; UserFilter
// is the user filter page's kernel. The background fills what a rotation uncovers.
void Previews_Apply(const TPreviewsPage& Page, const std::vector<double>& Values, const TGraphFilter& UserFilter,
                    TPxBitmap& Bitmap, TColor Background);
