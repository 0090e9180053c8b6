// The image library's one-time set-up and shut-down, and the cosine table of the per-pixel
// combination. The camera maker-note table it also sets up is PxEXIFMakerNoteTable of the TIFF
// tag handler.
#pragma once

#include <array>
#include <cstdint>

// Entry i = Round(64 - 64 cos(i pi / 255)): 0 at 0, 128 at 255.
const std::array<int32_t, 256>& PxCosineTable();

// Reference counted: the first call sets the library up, the matching last PxStaticFinalize tears
// it down and destroys the global settings. Safe to call from several threads. The start-up of
// the layers above the image container (input and output, processing, fax tables) belongs to the
// program's start-up, which calls them after this.
void PxStaticInitialize();
void PxStaticFinalize();
// How many set-ups are outstanding.
int32_t PxStaticInitCount();
