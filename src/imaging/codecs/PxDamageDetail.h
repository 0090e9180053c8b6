// The words of a damage message after its own opening, for messages that pass another one on.
#pragma once

#include <cctype>
#include <string>

// What Message says after its opening "The file is damaged: " (in either case), so that a message
// that passes it on says the damage once; Message as it stands when it opens otherwise.
inline std::string PxDamageDetail(const std::string& Message) {
  static const std::string kOpening = "the file is damaged";
  if (Message.size() < kOpening.size()) return Message;
  for (size_t i = 0; i < kOpening.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(Message[i])) != kOpening[i]) return Message;
  std::string rest = Message.substr(kOpening.size());
  if (rest.rfind(": ", 0) == 0) rest.erase(0, 2);
  return rest;
}
