/* Three PiPL resources in one library: three managers with one file name. */
#include "ZlTestPlugin.h"

/* Three packed resource records, ids 16000 to 16002, that all name the one Entry function below
   and differ in their name and category. */
static const struct __attribute__((packed)) {
  ZL_PIPL(ZL_PROP(4) kind; ZL_PROP(9) name; ZL_PROP(9) catg; ZL_PROP(6) wx86;) a;
  /* The name and catg sizes count a leading length byte: \x06 plus Smooth makes 7, \x04 plus Blur
     makes 5. In the values the escape before Blur is a literal of its own, because B would be read
     as another hex digit. */
  ZL_PIPL(ZL_PROP(4) kind; ZL_PROP(7) name; ZL_PROP(5) catg; ZL_PROP(6) wx86;) b;
  ZL_PIPL(ZL_PROP(4) kind; ZL_PROP(9) name; ZL_PROP(9) catg; ZL_PROP(6) wx86;) c;
} zl_rsrc ZL_SECTION = {
  {"PIPL", 16000, ZL_PIPL_SIZE(zl_rsrc.a), 1, 0, 4,
   ZL_PROP_INIT("kind", 4, "8BFM"), ZL_PROP_INIT("name", 9, "\x08Zigzag A"),
   ZL_PROP_INIT("catg", 9, "\x08" "Artistic"), ZL_PROP_INIT("wx86", 6, "Entry"), {0, 0}},
  {"PIPL", 16001, ZL_PIPL_SIZE(zl_rsrc.b), 1, 0, 4,
   ZL_PROP_INIT("kind", 4, "8BFM"), ZL_PROP_INIT("name", 7, "\x06Smooth"),
   ZL_PROP_INIT("catg", 5, "\x04" "Blur"), ZL_PROP_INIT("wx86", 6, "Entry"), {0, 0}},
  {"PIPL", 16002, ZL_PIPL_SIZE(zl_rsrc.c), 1, 0, 4,
   ZL_PROP_INIT("kind", 4, "8BFM"), ZL_PROP_INIT("name", 9, "\x08lower ca"),
   ZL_PROP_INIT("catg", 9, "\x08" "artistic"), ZL_PROP_INIT("wx86", 6, "Entry"), {0, 0}},
};

ZL_EXPORT void Entry(int16_t selector, void* paramBlock, intptr_t* data, int16_t* result) {
  (void)selector; (void)paramBlock; (void)data;
  *result = 0;
}
