// Marks a template whose rows are worth an AVX2 copy beside the generic one. Clang does not clone
// templates for several targets: there the one generic copy serves.
#pragma once

#if defined(__clang__)
#define ZL_TEMPLATE_CLONES
#else
#define ZL_TEMPLATE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
