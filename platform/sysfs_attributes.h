// Reading the attribute files of the kernel's device tree (sysfs): the small
// texts a bus puts there ("0x8086\n", " 2\n", "1d6b\n"), the kernel's release
// and build date, and the driver version texts the device records carry.
// Everything here takes text that comes from outside: a malformed attribute
// reads as absent, never as a wrong number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A hexadecimal attribute of at most `maxDigits` digits, with or without "0x",
// blanks around it allowed ("0x8086\n", "1d6b\n", "ff\n").
std::optional<uint32_t> ParseSysfsHex(std::string_view text, unsigned maxDigits);

// A decimal attribute with blanks around it (" 2\n"); at most 9 digits.
std::optional<uint32_t> ParseSysfsDecimal(std::string_view text);

// A text attribute (a product or manufacturer string): the first line, blanks
// around it trimmed, control characters and invalid UTF-8 dropped, cut to
// `maxBytes` at a character boundary. Empty when nothing printable is left.
std::string SysfsText(std::string_view text, size_t maxBytes = 255);

// The value of `KEY=value` in a device's uevent text ("PCI_ID=8086:1502");
// nothing when no line has that key.
std::optional<std::string_view> UeventValue(std::string_view uevent, std::string_view key);

// The attribute file `name` of a sysfs folder (with an empty name, the file
// `folder` itself), read whole up to 4 KiB, the kernel's page; nothing when it
// is missing, unreadable or a symbolic link.
std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& folder, std::string_view name);

// The same relative to an open folder (`dirFd`, as openat takes it), so that a
// reader going through thousands of devices doesn't walk the long path each time.
std::optional<std::string> ReadSysfsAttributeAt(int dirFd, const std::string& relative);

// "a/b/c" of a uevent line (a USB device's PRODUCT, TYPE, an interface's
// INTERFACE): three numbers, hexadecimal of at most `hexDigits` digits, or
// decimal bytes when `hexDigits` is 0. False (out untouched in part) when the
// text is not of that form.
bool ParseUeventNumbers(std::optional<std::string_view> text, unsigned hexDigits, uint32_t (&out)[3]);

// An ACPI or PNP hardware ID: three letters or digits and four hexadecimal
// digits ("PNP0A08"), or four and four ("ACPI0003"), upper case.
bool IsAcpiId(std::string_view id);

// A HID device's HID_ID uevent line, "0003:0000046D:0000C52B": the bus type
// and the vendor and product, which the platform's IDs write in four digits.
struct HidId {
  uint16_t bus = 0, vendor = 0, product = 0;
};
std::optional<HidId> ParseHidId(std::optional<std::string_view> text);

// Whether bit `bit` is set in a bitmap attribute as the kernel prints an input
// device's capabilities ("120013", "10000 0 0 0 0"): hexadecimal words of 64
// bits, the highest first, separated by single blanks. False for a malformed
// bitmap.
bool SysfsBitmapHas(std::string_view text, unsigned bit);

struct CalendarDate {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
};

// The build date in a kernel's version text (/proc/version): "(2024-02-01)"
// as Debian writes it, "Thu Feb  1 10:00:00 UTC 2024" as the build writes it,
// or "@SECONDS" for a reproducible build's timestamp. Nothing when it names none.
std::optional<CalendarDate> ParseKernelBuildDate(std::string_view versionText);

// A version text ("1.0.2.0-k", "6.1.0-18-amd64") as the four dotted parts a
// driver key's "DriverVersion" holds: the first four runs of digits, each cut
// to four digits, missing parts 0. Nothing when the text holds no digit.
std::optional<std::string> DriverVersionFromText(std::string_view text);

// Whether a device's serial number can stand as the last part of its instance
// ID: printable ASCII without blanks, commas or backslashes, 1 to 64 characters.
bool IsUsableSerial(std::string_view serial);

}  // namespace platform
