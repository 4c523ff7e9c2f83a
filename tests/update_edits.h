// The edits of the update's tests, on both hosts' suites: a user's, in a
// standalone IAR project "Blinky" (the main source, a configuration
// header, a line of the IDE project file, a shared driver; a file
// removed), and a vendor's, in the package it was made from (a template
// line, two drivers, a file added, a file dropped).
#ifndef MAKEPROJECT_TESTS_UPDATE_EDITS_H_
#define MAKEPROJECT_TESTS_UPDATE_EDITS_H_

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

inline const std::string kProject = "build/iar/projects/Blinky";
inline const std::string kSources = "src/projects/Blinky";

// The line `from` of the file made `to`; the file must hold it once.
inline void edit(const fs::path& file, const std::string& from, const std::string& to) {
  std::string bytes = read_file(file);
  const std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << file;
  ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << from << " twice in " << file;
  write_file(file, bytes.replace(at, from.size(), to));
}

// The edits, each a line of a file before and after.
struct Edit {
  const char* path;  // below the root, or below the package for the vendor's
  const char* from;
  const char* to;
};

// The user's, in the project.
inline const Edit kUserEdits[] = {
    {"build/iar/projects/Blinky/project.ewp", "<state>QNVXXR</state>",
     "<state>QNVXXR_BOARD</state>"},
    {"src/projects/Blinky/appconfig.h", "APP_BLINK_COUNT   4", "APP_BLINK_COUNT   8"},
    {"src/drivers/qnv_gpio.c", "0x40010000UL", "0x40010100UL"},
};
// The vendor's, in the package.
inline const Edit kVendorEdits[] = {
    {"build/iar/project.ewp", "<toolchain><name>ARM</name></toolchain>",
     "<toolchain><name>ARM</name><version>2</version></toolchain>"},
    {"build/appconfig.h", "APP_UART_BAUD     115200UL", "APP_UART_BAUD     9600UL"},
    {"src/drivers/qnv_gpio.c", "0x40010000UL", "0x40010200UL"},
    {"src/drivers/uart/qnv_uart.c", "48000000UL", "50000000UL"},
};
inline const char* const kUserMainSourceLine = "/* blinks for the board */\r\n";
inline const char* const kUserRemoved = "src/quorlink/quorlink.h";
inline const char* const kVendorAdded = "src/drivers/qnv_adc.h";
inline const char* const kVendorDropped = "src/common/qnv_semihost.h";

// The user's edits in the project at `root`.
inline void make_user_edits(const fs::path& root) {
  for (const Edit& e : kUserEdits) edit(root / e.path, e.from, e.to);
  write_file(root / kSources / "Blinky.c", read_file(root / kSources / "Blinky.c") + kUserMainSourceLine);
  fs::remove(root / kUserRemoved);
}

// The vendor's edits in the package.
inline void make_vendor_edits(const fs::path& package) {
  for (const Edit& e : kVendorEdits) edit(package / e.path, e.from, e.to);
  write_file(package / kVendorAdded, "#define QNV_ADC_CHANNELS 8\r\n");
  fs::remove(package / kVendorDropped);
}

#endif  // MAKEPROJECT_TESTS_UPDATE_EDITS_H_
