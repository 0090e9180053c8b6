/*
 * Converts between XMP as one packet and XMP spread over JPEG APP1 segments, and strips properties
 * that refer to pictures stored behind the first. On reading, the GUID in the main packet selects
 * the extension segments, their pieces are placed by offset into one string, and the join appends
 * the extension's descriptions to the main RDF. On writing, a packet is cut into the same segment
 * layout. The XML edits work on a parsed copy, and when parsing fails the input text comes back
 * unchanged.
 */
#include "imaging/io/PxXMPJoin.h"

#include <cstring>
#include <sstream>
#include <vector>

#include <QCryptographicHash>
#include <pugixml.hpp>

#include "imaging/core/PxMarkers.h"

namespace {

constexpr uint8_t kXmpAPP1 = 0xE1;
constexpr char kExtNamespace[] = "http://ns.adobe.com/xmp/extension/";  // 34 characters and the zero
// 35 + 32 + 4 + 4 = 75 bytes, since sizeof counts the terminating zero, which is part of the
// stored namespace.
constexpr size_t kExtHeader = sizeof kExtNamespace + 32 + 4 + 4;      // namespace, GUID, full length, offset

// The bytes 00 00 01 02 give 258. The casts precede the shifts because a byte of 0x80 or more
// moved 24 places would not fit a signed int.
uint32_t XmpBE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Matches the local name under whatever prefix: rdf:RDF and RDF match RDF, MyRDF does not.
bool XmpNameEndsWith(const char* Name, const char* Tail) {
  const size_t n = std::strlen(Name), t = std::strlen(Tail);
  return n >= t && std::strcmp(Name + n - t, Tail) == 0 && (n == t || Name[n - t - 1] == ':');
}

pugi::xml_node XmpFindRDF(pugi::xml_node N) {
  for (pugi::xml_node c = N.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (XmpNameEndsWith(c.name(), "RDF")) return c;
    if (pugi::xml_node r = XmpFindRDF(c)) return r;
  }
  return {};
}

// The GUID the main packet gives its extension (an attribute or an element xmpNote:HasExtendedXMP).
std::string XmpExtensionGUID(const std::string& Main) {
  const size_t at = Main.find("HasExtendedXMP");
  if (at == std::string::npos) return {};
  // 14 is the length of the word found. Skipping blanks, equals signs, quotes and > reaches the
  // value in both the attribute and the element form.
  size_t p = at + 14;
  while (p < Main.size() && (Main[p] == ' ' || Main[p] == '=' || Main[p] == '"' || Main[p] == '\'' || Main[p] == '>'))
    ++p;
  return p + 32 <= Main.size() ? Main.substr(p, 32) : std::string();
}

}  // namespace

bool PxIsExtendedXMPSegment(const uint8_t* Payload, int32_t Length) {
  return Payload && Length >= static_cast<int32_t>(kExtHeader) &&
         std::memcmp(Payload, kExtNamespace, sizeof kExtNamespace) == 0;
}

std::string PxExtendedXMPFromMarkers(const TPxMarkerList& Markers, const std::string& MainXMP) {
  const std::string guid = XmpExtensionGUID(MainXMP);
  if (guid.empty()) return {};
  std::string full;
  std::vector<bool> have;
  for (int32_t i = 0; i < Markers.Count(); ++i) {
    if (Markers.MarkerType(i) != kXmpAPP1) continue;
    const auto* d = static_cast<const uint8_t*>(Markers.MarkerData(i));
    const int32_t n = Markers.MarkerLength(i);
    if (!PxIsExtendedXMPSegment(d, n) || std::memcmp(d + sizeof kExtNamespace, guid.data(), 32) != 0) continue;
    // Both numbers come from the file, so they are tested before they size the buffer or place a
    // copy. total - offset is taken only after offset > total is ruled out, so it cannot wrap, and
    // 1u << 26 bounds the allocation at 64 MiB.
    const uint32_t total = XmpBE32(d + sizeof kExtNamespace + 32), offset = XmpBE32(d + sizeof kExtNamespace + 36);
    const size_t piece = static_cast<size_t>(n) - kExtHeader;
    // Pieces of one packet agree on its length, and each lies inside it.
    if (total == 0 || total > (1u << 26) || (!full.empty() && full.size() != total) || offset > total ||
        piece > total - offset)
      return {};
    if (full.empty()) {
      full.assign(total, '\0');
      have.assign(total, false);
    }
    std::memcpy(full.data() + offset, d + kExtHeader, piece);
    // Marked byte by byte, because summed lengths would be misled by repeats: with a total of 100,
    // a piece covering 0 to 59 stored twice adds up to 120 and still leaves 60 to 99 open.
    for (size_t k = 0; k < piece; ++k) have[offset + k] = true;
  }
  for (bool b : have)
    if (!b) return {};
  return full;
}

std::string PxJoinExtendedXMP(const std::string& MainXMP, const std::string& ExtendedXMP) {
  if (ExtendedXMP.empty()) return MainXMP;
  pugi::xml_document main, ext;
  // parse_default drops processing instructions; parse_pi keeps the xpacket wrapper, which would
  // otherwise vanish on saving.
  const unsigned opts = pugi::parse_default | pugi::parse_pi;
  if (!main.load_buffer(MainXMP.data(), MainXMP.size(), opts) || !ext.load_buffer(ExtendedXMP.data(), ExtendedXMP.size(), opts))
    return MainXMP;
  pugi::xml_node mainRDF = XmpFindRDF(main), extRDF = XmpFindRDF(ext);
  if (!mainRDF || !extRDF) return MainXMP;
  // The pointer to the extension goes: the packet now holds it.
  for (pugi::xml_node d = mainRDF.first_child(); d; d = d.next_sibling()) {
    for (pugi::xml_attribute a = d.first_attribute(); a;) {
      // Taken before the removal, which destroys the attribute the loop stands on.
      pugi::xml_attribute next = a.next_attribute();
      if (XmpNameEndsWith(a.name(), "HasExtendedXMP")) d.remove_attribute(a);
      a = next;
    }
    for (pugi::xml_node c = d.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (c.type() == pugi::node_element && XmpNameEndsWith(c.name(), "HasExtendedXMP")) d.remove_child(c);
      c = next;
    }
  }
  // Namespaces the extension declares above its descriptions travel with each of them.
  std::vector<pugi::xml_attribute> outer;
  // Collected from the RDF element outwards and added below only where a copy has no such name
  // yet, so the innermost declaration of a prefix wins, as in XML scoping.
  for (pugi::xml_node a = extRDF; a && a.type() == pugi::node_element; a = a.parent())
    for (pugi::xml_attribute x = a.first_attribute(); x; x = x.next_attribute())
      if (std::strncmp(x.name(), "xmlns", 5) == 0) outer.push_back(x);
  for (pugi::xml_node d = extRDF.first_child(); d; d = d.next_sibling()) {
    if (d.type() != pugi::node_element) continue;
    pugi::xml_node copy = mainRDF.append_copy(d);
    for (const pugi::xml_attribute& x : outer)
      if (!copy.attribute(x.name())) copy.append_attribute(x.name()) = x.value();
  }
  std::ostringstream out;
  main.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

namespace {

// The namespace a prefixed name is bound to where it stands; empty when it has no prefix or the
// prefix is not declared.
std::string XmpNamespaceOf(pugi::xml_node Where, const char* Name) {
  // Walks outwards from Where to the nearest declaration; for hdrgm:Version it looks for
  // xmlns:hdrgm. Prefixes are free to vary, so the caller compares the namespace text.
  const char* colon = std::strchr(Name, ':');
  if (!colon) return {};
  const std::string decl = "xmlns:" + std::string(Name, colon);
  for (pugi::xml_node n = Where; n && n.type() == pugi::node_element; n = n.parent())
    if (pugi::xml_attribute a = n.attribute(decl.c_str())) return a.value();
  return {};
}

// A property that points at a picture or video stored after the first picture of a JPEG.
bool XmpPointsPastPicture(pugi::xml_node Where, const char* Name) {
  const std::string ns = XmpNamespaceOf(Where, Name);
  if (ns == "http://ns.adobe.com/hdr-gain-map/1.0/" || ns == "http://ns.google.com/photos/1.0/container/" ||
      ns == "http://ns.google.com/photos/1.0/container/item/")
    return true;
  if (ns != "http://ns.google.com/photos/1.0/camera/") return false;
  // A non-empty namespace means the name had a colon, so strchr cannot return null here. Of the
  // camera namespace only two families of names go, matched by their beginning: MicroVideoOffset
  // matches MicroVideo.
  const char* local = std::strchr(Name, ':') + 1;
  return std::strncmp(local, "MicroVideo", 10) == 0 || std::strncmp(local, "MotionPhoto", 11) == 0;
}

bool XmpDropPastPicture(pugi::xml_node N) {
  bool changed = false;
  for (pugi::xml_attribute a = N.first_attribute(); a;) {
    pugi::xml_attribute next = a.next_attribute();
    if (std::strncmp(a.name(), "xmlns", 5) != 0 && XmpPointsPastPicture(N, a.name())) {
      N.remove_attribute(a);
      changed = true;
    }
    a = next;
  }
  for (pugi::xml_node c = N.first_child(); c;) {
    pugi::xml_node next = c.next_sibling();
    if (c.type() == pugi::node_element) {
      if (XmpPointsPastPicture(c, c.name())) {
        N.remove_child(c);
        changed = true;
      } else {
        // The recursive call stands on the left of ||, so it runs even when changed is already
        // true; swapped, later children would be skipped.
        changed = XmpDropPastPicture(c) || changed;
      }
    }
    c = next;
  }
  return changed;
}

}  // namespace

std::string PxXMPWithoutPicturesAfterIt(const std::string& XMP) {
  if (XMP.find("ns.adobe.com/hdr-gain-map") == std::string::npos && XMP.find("ns.google.com/photos/1.0/") == std::string::npos)
    return XMP;
  pugi::xml_document doc;
  const unsigned opts = pugi::parse_default | pugi::parse_pi;
  if (!doc.load_buffer(XMP.data(), XMP.size(), opts)) return XMP;
  pugi::xml_node rdf = XmpFindRDF(doc);
  // When nothing was removed the original text is returned, not a saved copy that could differ in
  // formatting.
  if (!rdf || !XmpDropPastPicture(rdf)) return XMP;
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  return out.str();
}

bool PxIsMPFSegment(const uint8_t* Payload, int32_t Length) {
  return Payload && Length >= 4 && std::memcmp(Payload, "MPF\0", 4) == 0;
}

void PxDeleteExtendedXMPSegments(TPxMarkerList& Markers) {
  // Runs backwards, because a deletion moves the later markers down and a forward loop would skip
  // the one after it.
  for (int32_t i = Markers.Count() - 1; i >= 0; --i)
    if (Markers.MarkerType(i) == kXmpAPP1 &&
        PxIsExtendedXMPSegment(static_cast<const uint8_t*>(Markers.MarkerData(i)), Markers.MarkerLength(i)))
      Markers.DeleteMarker(i);
}

std::vector<std::string> PxExtendedXMPSegments(const std::string& XMP) {
  const QByteArray md5 = QCryptographicHash::hash(
      QByteArrayView(XMP.data(), static_cast<qsizetype>(XMP.size())), QCryptographicHash::Md5);
  const std::string guid = md5.toHex().toUpper().toStdString();
  std::vector<std::string> r;
  // The main packet says only where the rest is: every property goes in the extension, whole.
  r.push_back(std::string("http://ns.adobe.com/xap/1.0/", 29) +
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
              "<rdf:Description rdf:about=\"\" xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\" xmpNote:HasExtendedXMP=\"" +
              guid + "\"/></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>");
  // A segment's two-byte length counts itself, leaving 65535 - 2 = 65533 bytes, and the 75-byte
  // header leaves 65458 for a piece. A packet of 100000 bytes becomes pieces of 65458 and 34542
  // after the main packet, three entries in all.
  constexpr size_t kPiece = 65533 - kExtHeader;
  const auto full = static_cast<uint32_t>(XMP.size());
  for (size_t at = 0; at < XMP.size(); at += kPiece) {
    std::string s(kExtNamespace, sizeof kExtNamespace);
    s += guid;
    // Full length, then offset, most significant byte first, the order in which XmpBE32 reads
    // them.
    for (const uint32_t v : {full, static_cast<uint32_t>(at)})
      for (int i = 3; i >= 0; --i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    s.append(XMP, at, kPiece);
    r.push_back(std::move(s));
  }
  return r;
}

std::string PxXMPWithWrapper(const std::string& XMP) {
  if (XMP.find("<?xpacket begin") != std::string::npos) return XMP;
  // Text that does not start with < after blanks, for instance one with a leading byte-order mark,
  // is returned as it is. So is an empty packet, which keeps back() below valid.
  const size_t first = XMP.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || XMP[first] != '<') return XMP;
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n" + XMP +
         (XMP.back() == '\n' ? "" : "\n") + "<?xpacket end=\"w\"?>";
}
