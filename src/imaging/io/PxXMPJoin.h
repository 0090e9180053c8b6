// XMP that a JPEG splits over several APP1 segments (a main packet naming its extension by a GUID,
// then "http://ns.adobe.com/xmp/extension/" segments holding pieces of a second packet): joined
// into one packet, which is what a PNG, a TIFF or one JPEG segment can hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TPxMarkerList;

// True when the APP1 payload is a piece of extended XMP.
bool PxIsExtendedXMPSegment(const uint8_t* Payload, int32_t Length);
// The extended packet the markers hold for the main packet (the pieces whose GUID it names, put in
// place by their offsets); empty when there is none or it is incomplete.
std::string PxExtendedXMPFromMarkers(const TPxMarkerList& Markers, const std::string& MainXMP);
// The main packet with the descriptions of the extended one added to its RDF, and without the
// note that points to an extension; the main packet unchanged when either cannot be read as XML.
std::string PxJoinExtendedXMP(const std::string& MainXMP, const std::string& ExtendedXMP);
// A packet too large for one JPEG segment as the APP1 payloads that hold it: a main packet whose
// xmpNote:HasExtendedXMP names the extension by the MD5 of its bytes, then the whole packet in
// "http://ns.adobe.com/xmp/extension/" pieces, each with that GUID, the full length and its offset.
std::vector<std::string> PxExtendedXMPSegments(const std::string& XMP);
// Removes every extended-XMP segment from the markers.
void PxDeleteExtendedXMPSegments(TPxMarkerList& Markers);

// A JPEG's first picture alone, as every save writes it, without what points at pictures stored
// after it (an HDR gain map, a motion photo's video): the packet without its gain-map properties,
// its container directory and its motion-photo offsets; the packet unchanged when it holds none
// or cannot be read as XML.
std::string PxXMPWithoutPicturesAfterIt(const std::string& XMP);
// True when the APP2 payload is a multi-picture index (MPF), whose offsets point past the first picture.
bool PxIsMPFSegment(const uint8_t* Payload, int32_t Length);

// The packet inside its xpacket wrapper, as a JPEG's or a TIFF's readers expect it: unchanged when
// it has one, or is not text in UTF-8 (a packet in UTF-16 keeps what it came with).
std::string PxXMPWithWrapper(const std::string& XMP);
