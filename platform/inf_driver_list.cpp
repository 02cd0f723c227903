/*
 * Chooses driver entries from a parsed INF for a device. For each Manufacturer line it picks the
 * models section whose TargetOSVersion decoration best fits the running version. It then matches
 * each model's hardware and compatible IDs against the device's lists and keeps the lowest rank
 * per model. The matching models come back as DriverNode records sorted by rank.
 */
#include "platform/inf_driver_list.h"

#include <algorithm>

#include "platform/text.h"

namespace platform {
namespace {

// A TargetOSVersion decoration: NT[arch][.major[.minor[.product[.suite]]]].
struct Decoration {
  // True for NTx86; a plain NT decoration applies to every architecture.
  bool architectureSpecific = false;
  uint32_t major = 0;
  uint32_t minor = 0;
};

std::optional<uint32_t> DecimalPart(std::u16string_view text) {
  // At most nine digits, so the value stays below 10^9 and can't overflow 32 bits.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return value;
}

// The decoration when it applies to an x86 system of this version.
std::optional<Decoration> ApplicableDecoration(std::u16string_view text, const OsVersion& os) {
  // Splits on every dot, so "NTx86.5.1" gives NTx86, 5 and 1; a missing version part counts as 0.
  std::vector<std::u16string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find(u'.', start);
    parts.push_back(text.substr(start, dot == text.npos ? text.npos : dot - start));
    if (dot == text.npos) break;
    start = dot + 1;
  }
  // Compared in upper case, so "ntx86" also matches.
  std::u16string platformPart = ToUpper(parts[0]);
  Decoration decoration;
  if (platformPart == u"NTX86") {
    decoration.architectureSpecific = true;
  } else if (platformPart != u"NT") {
    return std::nullopt;  // another architecture (NTamd64, NTia64...) or not a decoration
  }
  if (parts.size() > 1 && !parts[1].empty()) {
    auto major = DecimalPart(parts[1]);
    if (!major) return std::nullopt;
    decoration.major = *major;
  }
  if (parts.size() > 2 && !parts[2].empty()) {
    auto minor = DecimalPart(parts[2]);
    if (!minor) return std::nullopt;
    decoration.minor = *minor;
  }
  // A product type names workstation (1), domain controller (2) or server (3):
  // the running system is taken for a workstation.
  if (parts.size() > 3 && !parts[3].empty() && parts[3] != u"1" && parts[3] != u"0x1" && parts[3] != u"0x00000001")
    return std::nullopt;
  // A decoration newer than the running system is skipped: NT.5.2 is rejected on 5.1, while NT.5.1
  // is accepted.
  if (decoration.major > os.major || (decoration.major == os.major && decoration.minor > os.minor))
    return std::nullopt;
  // A fifth (suite) part is not checked.
  return decoration;
}

bool Better(const Decoration& a, const Decoration& b) {
  // A higher version wins, and on equal versions the x86-specific one wins; on 5.1, NT.5.1 beats
  // NTx86 because 5.1 outranks 0.0.
  if (a.major != b.major) return a.major > b.major;
  if (a.minor != b.minor) return a.minor > b.minor;
  return a.architectureSpecific && !b.architectureSpecific;
}

// The position of `id` in a device's list, compared without regard to case.
std::optional<size_t> Position(const std::vector<std::u16string>& list, std::u16string_view id) {
  // Empty entries in the device's list never match.
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i].empty() && EqualsNoCase(list[i], id)) return i;
  return std::nullopt;
}

// A later position in the device's list adds more to the rank, up to kRankPositionMask.
uint32_t RankOffset(size_t position) { return static_cast<uint32_t>(std::min<size_t>(position, kRankPositionMask)); }

}  // namespace

std::u16string ModelsSectionFor(const InfLine& manufacturerLine, const OsVersion& os) {
  std::u16string base(manufacturerLine.Field(0));
  // Windows 2000 reads only the plain models section.
  if (os.major < 5 || (os.major == 5 && os.minor == 0)) return base;
  std::optional<Decoration> best;
  std::u16string bestText;
  // Decorations start at the second field; on a tie the first one listed is kept, because Better
  // is strict.
  for (size_t i = 1; i < manufacturerLine.fields.size(); ++i) {
    std::u16string_view text = TrimBlanks(manufacturerLine.fields[i]);
    auto decoration = ApplicableDecoration(text, os);
    if (decoration && (!best || Better(*decoration, *best))) {
      best = decoration;
      bestText = std::u16string(text);
    }
  }
  // For example, base Models with best decoration NTx86.5.1 gives "Models.NTx86.5.1"; with no
  // applicable decoration the plain name is returned.
  return best ? base + u"." + bestText : base;
}

std::optional<std::u16string> DecoratedInstallSection(const InfFile& inf, std::u16string_view section) {
  // Tries the x86-specific section, then the NT one, then the undecorated one, and returns the
  // found section's own name.
  for (std::u16string_view suffix : {u".NTx86", u".NT", u""}) {
    std::u16string name = std::u16string(section) + std::u16string(suffix);
    if (const InfSection* found = inf.Section(name)) return found->name;
  }
  return std::nullopt;
}

std::vector<DriverNode> BuildCompatibleDriverList(const InfFile& inf, const std::vector<std::u16string>& hardwareIds,
                                                  const std::vector<std::u16string>& compatibleIds,
                                                  const OsVersion& os) {
  std::vector<DriverNode> nodes;
  const InfSection* manufacturers = inf.Section(u"Manufacturer");
  if (!manufacturers) return nodes;
  std::u16string provider = inf.Value(u"Version", u"Provider").value_or(u"");
  for (const auto& manufacturer : manufacturers->lines) {
    if (manufacturer.fields.empty() || manufacturer.fields[0].empty()) continue;
    // "%Maker%=Models" names the maker; a bare "Models" line is its own name.
    std::u16string name = manufacturer.key ? *manufacturer.key : manufacturer.fields[0];
    std::u16string modelsName = ModelsSectionFor(manufacturer, os);
    const InfSection* models = inf.Section(modelsName);
    if (!models) continue;
    for (const auto& model : models->lines) {
      // A model needs a description key, an install section and at least a hardware ID.
      if (!model.key || model.fields.size() < 2 || model.fields[0].empty()) continue;
      DriverNode node;
      std::optional<uint32_t> rank;
      auto consider = [&](uint32_t candidate, std::u16string_view deviceId) {
        // The lowest rank wins; on a tie the ID seen first is kept.
        if (!rank || candidate < *rank) {
          rank = candidate;
          node.matchingDeviceId = ToLower(deviceId);
        }
      };
      for (size_t i = 1; i < model.fields.size(); ++i) {
        std::u16string_view id = model.fields[i];
        if (id.empty()) continue;
        // The model's first ID is its hardware ID; later fields are its compatible IDs, which take
        // the compatible-ID base ranks.
        bool modelHardwareId = i == 1;
        if (auto at = Position(hardwareIds, id))
          consider((modelHardwareId ? kRankHardwareIdToHardwareId : kRankHardwareIdToCompatibleId) + RankOffset(*at),
                   id);
        if (auto at = Position(compatibleIds, id))
          consider((modelHardwareId ? kRankCompatibleIdToHardwareId : kRankCompatibleIdToCompatibleId) +
                       RankOffset(*at),
                   id);
      }
      // Models that match neither of the device's lists are left out.
      if (!rank) continue;
      node.manufacturer = name;
      node.provider = provider;
      node.description = *model.key;
      node.installSection = model.fields[0];
      node.hardwareId = model.fields[1];
      node.compatibleIds.assign(model.fields.begin() + 2, model.fields.end());
      node.rank = *rank;
      node.modelsSection = models->name;
      nodes.push_back(std::move(node));
    }
  }
  // The sort is stable, so equal ranks keep the INF's manufacturer and model order.
  std::stable_sort(nodes.begin(), nodes.end(), [](const DriverNode& a, const DriverNode& b) { return a.rank < b.rank; });
  return nodes;
}

OsVersion RunningSystemVersion() {
  OsVersion os;
  // When the version can't be read, a fixed version of 5.1, build 2600, Win32 NT is assumed.
  if (!GetVersionEx(os)) os = OsVersion{5, 1, 2600, kPlatformWin32Nt, {}};
  return os;
}

}  // namespace platform
