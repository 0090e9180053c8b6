// The editor's file formats by id, with their extension lists, and the lookups between
// extensions, format ids, dialog masks and default extensions.
//
// Ids: 0 project, 1 PSD, 2 JPEG, 3 GIF, 4 BMP, 5 PNG, 6 PCX, 7 TIFF, 8 video, 9 TGA,
// 10 JPEG 2000 code stream, 11 JPEG 2000, 12 ICO, 13..16 PNM (masks only), 100 camera RAW,
// 1000 all readable files, 1010 readable pictures without camera RAW, 1100 flattened-save formats.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The extension list of an id, with the dots, as stored (empty for an unknown id).
std::span<const std::string> FileFormat_Extensions(int32_t Id);

// True when Ext (with its dot) is in the list of Id, ignoring case; Default for ids without a list
// (anything but 0..12, 100, 1000, 1010, 1100).
bool FileFormat_IsExtension(const std::string& Ext, int32_t Id, bool Default);
// The first id whose list holds Ext, tried in the order 0..12, 100, 1010, 1000; Unset_Value when none.
int32_t FileFormat_FromExtension(const std::string& Ext);
// The dialog mask of ids 0..16, 100 and 1100 ("*.JPG;*.JPEG;*.JPE"), kept under 255 characters;
// "*.*" for any other id.
std::string FileFormat_GetMaskList(int32_t Id, const std::string& Separator);
// The default extension of an id; camera RAW takes that of the RAW save conversion format unless
// bNoRawRedirect is set.
std::string FileFormat_GetDefaultExtension(int32_t Id, bool bNoRawRedirect = false);
