// SPDX-License-Identifier: MIT
// Bad input at the library's edges: calibration files too short to hold the
// offset block, odd paths, and a C handle whose begin failed because the bus
// device is gone. Each gets its defined result, and nothing that was handed
// over is lost.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capi/handle.hpp"
#include "faults.hpp"
#include "navlet.h"
#include "navletlib/bno055.hpp"
#include "navletsim/chip.hpp"
#include "navletsim/fakedev.hpp"
#include "navletsim/sim_transport.hpp"
#include "paths.hpp"
#include "registers.hpp"
#include "rig.hpp"

namespace {

using support::chipOffsets;

using namespace std::chrono_literals;
using navletlib::BNO055;
using Bytes = std::vector<std::uint8_t>;
namespace chipreg = navletsim::chipreg;
namespace fakedev = navletsim::fakedev;
namespace fs = std::filesystem;

Bytes pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(0xA0 + i);
    return b;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

using support::TempDir;

/// A device on a quickly booting chip; its messages in `log`.
struct QuickDevice : support::Rig {
    QuickDevice()
        : Rig(std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{30ms, 19ms, 7ms})) {}
};

/// Lengths of calibration files, named for the test's case names.
std::string lengthName(const ::testing::TestParamInfo<std::size_t>& info) {
    return "Bytes" + std::to_string(info.param);
}

/// A file of n bytes, each length its own block, in a fresh folder.
class CalibrationFileLength : public ::testing::TestWithParam<std::size_t> {
protected:
    std::string write(const char* name) {
        path = dir / (name + std::to_string(GetParam())).c_str();
        contents = pattern(GetParam());
        if (!contents.empty()) {
            contents[0] = static_cast<std::uint8_t>(GetParam());
        }
        writeFile(path, contents);
        return path;
    }

    QuickDevice rig;
    TempDir dir;
    std::string path;
    Bytes contents;
};

// Every length from empty to one byte short: refused with the size message,
// without a single transaction.
using ShortCalibrationFile = CalibrationFileLength;

TEST_P(ShortCalibrationFile, IsRefusedWithoutTouchingTheChip) {
    EXPECT_FALSE(rig.device.loadCalibrationFile(write("short-")));
    EXPECT_EQ(rig.log.take(), std::vector<std::string>{
                                  "Invalid calibration file size (expected 22 bytes): " + path});
    EXPECT_EQ(rig.chip->logSize(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ShortCalibrationFile,
                         ::testing::Range(std::size_t{0}, std::size_t{chipreg::OFFSETS_LEN}),
                         lengthName);

// The lengths at and past the block load its first 22 bytes; the path may
// arrive as a view into a longer string, of which only the view counts.
using LongCalibrationFile = CalibrationFileLength;

TEST_P(LongCalibrationFile, LoadsTheFirstTwentyTwoBytes) {
    const std::string padded = write("long-") + "-and-more";
    EXPECT_TRUE(rig.device.loadCalibrationFile(std::string_view(padded).substr(0, path.size())));
    EXPECT_EQ(rig.log.take(),
              std::vector<std::string>{"Successfully loaded calibration from: " + path});
    EXPECT_EQ(chipOffsets(*rig.chip), Bytes(contents.begin(), contents.begin() + 22));
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongCalibrationFile,
                         ::testing::Values(std::size_t{22}, std::size_t{23}, std::size_t{4096}),
                         lengthName);

TEST(BadInput, ADirectoryIsRefusedWithoutTouchingTheChip) {
    QuickDevice rig;
    TempDir dir;
    const std::string path = dir / "";
    EXPECT_FALSE(rig.device.loadCalibrationFile(path));
    const auto texts = rig.log.take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].ends_with(path)) << texts[0];
    EXPECT_EQ(rig.chip->logSize(), 0u);
}

// A refused file leaves the block recorded for reconnection as it was: the
// next reconnection writes the one loaded before.
TEST(BadInput, ARefusedFileKeepsTheRecordedBlock) {
    QuickDevice rig;
    TempDir dir;
    const Bytes block = pattern(22);
    writeFile(dir / "good.cal", block);
    writeFile(dir / "short.cal", pattern(21));
    ASSERT_TRUE(rig.device.loadCalibrationFile((dir / "good.cal").string()));
    EXPECT_FALSE(rig.device.loadCalibrationFile((dir / "short.cal").string()));

    rig.chip->clearLog();
    rig.chip->injectFault(support::refusal(navletsim::Match::Reads, 3));
    EXPECT_TRUE(rig.device.getTemperatureNoexcept());  // three refusals: a reconnection
    std::vector<Bytes> blocks;
    for (const auto& w : rig.chip->writes()) {
        if (w.page == 0 && w.reg == chipreg::OFFSETS) {
            blocks.push_back(w.bytes);
        }
    }
    EXPECT_EQ(blocks, std::vector<Bytes>{block});
}

// A zero byte inside a path (possible from C++ and Python, not from C) would
// make the system open the part before it, another file: such a path names
// no file at all, for loading and for saving.
TEST(BadInput, PathsWithAZeroByteInsideNameNoFile) {
    QuickDevice rig;
    auto& chip = rig.chip;
    auto& device = rig.device;
    auto& messages = rig.log;
    TempDir dir;
    const std::string good = dir / "good.cal";
    writeFile(good, pattern(22));

    const std::string load = good + std::string(1, '\0') + "-other";
    EXPECT_FALSE(device.loadCalibrationFile(load));
    EXPECT_EQ(messages.take(),
              std::vector<std::string>{"Failed to open calibration file for reading: " + load});
    EXPECT_EQ(chip->logSize(), 0u);

    const std::string save = std::string(dir / "saved.cal") + std::string(1, '\0') + "-other";
    EXPECT_FALSE(device.saveCalibrationFile(save));
    EXPECT_EQ(messages.take(),
              std::vector<std::string>{"Failed to open calibration file for writing: " + save});
    EXPECT_FALSE(fs::exists(dir / "saved.cal"));
}

// The longest name a directory entry can have is a name like any other: the
// file is saved under it (the new contents first go under a temporary name of
// their own) and loads again.
TEST(BadInput, TheLongestFileNameSavesAndLoads) {
    QuickDevice rig;
    auto& device = rig.device;
    auto& messages = rig.log;
    TempDir dir;
    const std::string name = std::string(251, 'n') + ".cal";  // 255 bytes
    const std::string path = dir / name.c_str();

    ASSERT_TRUE(device.saveCalibrationFile(path)) << ::testing::PrintToString(messages.take());
    EXPECT_EQ(fs::file_size(path), 22u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / ""), fs::directory_iterator{}), 1);
    EXPECT_TRUE(device.loadCalibrationFile(path));
}

std::atomic<int> callbacks{0};
void countReading(const bno055_raw_sensor_data*, void*) {
    ++callbacks;
}

// A C handle whose begin failed because the I2C device is gone: every call
// gives its failure value and leaves the output alone, the reader starts and
// stops without readings, a calibration file handed over is kept, and once
// the device is back the same handle works and the block reaches the chip.
TEST(BadInput, CHandleAfterAFailedBeginFailsCleanlyAndRecovers) {
    auto chip = std::make_shared<navletsim::VirtualChip>(navletsim::ChipTiming{30ms, 19ms, 7ms},
                                                         navletsim::MotionParams::turning(30));
    const std::string path = support::uniquePath("/dev/i2c-navlet-badinput");
    fakedev::I2cRegistration i2c(path, chip, 0x28);
    fakedev::GpioSession gpio;
    fakedev::setI2cPresent(path, false);

    bno055_handle h = bno055_create_i2c(0x28, path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(bno055_begin(h, 12));

    // Outputs keep their sentinel contents.
    bno055_vector3 v;
    std::memset(&v, 0x5A, sizeof v);
    const bno055_vector3 v0 = v;
    bno055_quaternion q;
    std::memset(&q, 0x5A, sizeof q);
    const bno055_quaternion q0 = q;
    bno055_raw_sensor_data raw;
    std::memset(&raw, 0x5A, sizeof raw);
    const bno055_raw_sensor_data raw0 = raw;
    bno055_calibration_status cal{9, 9, 9, 9};
    int8_t temp = 99;
    using Getter = bool (*)(bno055_handle, bno055_vector3*);
    for (Getter get :
         {bno055_get_accelerometer, bno055_get_magnetometer, bno055_get_gyroscope,
          bno055_get_euler_angles, bno055_get_linear_acceleration, bno055_get_gravity}) {
        EXPECT_FALSE(get(h, &v));
        EXPECT_EQ(std::memcmp(&v, &v0, sizeof v), 0);
    }
    EXPECT_FALSE(bno055_get_quaternion(h, &q));
    EXPECT_EQ(std::memcmp(&q, &q0, sizeof q), 0);
    EXPECT_FALSE(bno055_get_raw_sensor_data(h, &raw));
    EXPECT_EQ(std::memcmp(&raw, &raw0, sizeof raw), 0);
    EXPECT_FALSE(bno055_get_temperature(h, &temp));
    EXPECT_EQ(temp, 99);
    EXPECT_FALSE(bno055_get_calibration_status(h, &cal));
    EXPECT_EQ(cal.sys, 9);
    EXPECT_FALSE(bno055_is_fully_calibrated(h));
    EXPECT_EQ(bno055_get_mode(h), 0);
    bno055_set_mode(h, 8);
    bno055_set_ext_crystal_use(h, true);
    bno055_diagnostics diag{};
    ASSERT_TRUE(bno055_get_diagnostics(h, &diag));
    EXPECT_GT(diag.read_failures, 0u);
    EXPECT_GT(diag.write_failures, 0u);
    EXPECT_GT(diag.reconnect_attempts, 0u);

    TempDir dir;
    const std::string saved = dir / "saved.cal";
    EXPECT_FALSE(bno055_save_calibration_file(h, saved.c_str()));
    EXPECT_FALSE(fs::exists(saved));

    // The reader runs on the dead bus without delivering anything.
    callbacks = 0;
    ASSERT_TRUE(bno055_start_interrupt_driven_reading(h, 5, countReading, nullptr));
    for (int i = 0; i < 5; ++i) {
        fakedev::injectEdge(5);
        std::this_thread::sleep_for(20ms);
    }
    bno055_stop_interrupt_driven_reading(h);
    EXPECT_EQ(callbacks, 0);

    // Loading succeeds once the file is read, although the chip cannot be
    // written: the block is kept for the next reconnection.
    const std::string file = dir / "good.cal";
    const Bytes block = pattern(22);
    writeFile(file, block);
    EXPECT_TRUE(bno055_load_calibration_file(h, file.c_str()));
    EXPECT_NE(chipOffsets(*chip), block);

    // The device comes back. The next register read that keeps failing
    // reconnects, and the reconnection writes the kept block and mode.
    fakedev::setI2cPresent(path, true);
    navletsim::Fault silent;
    silent.kind = navletsim::FaultKind::Silence;
    silent.count = 3;
    silent.match = navletsim::Match::Reads;
    silent.reg = chipreg::TEMP;
    chip->injectFault(silent);
    EXPECT_TRUE(bno055_get_temperature(h, &temp));
    EXPECT_EQ(chipOffsets(*chip), block);
    EXPECT_EQ(chip->peek(0, chipreg::OPR_MODE), 8) << "the mode set while the device was gone";
    EXPECT_EQ(chip->peek(0, chipreg::SYS_TRIGGER), 0x80)
        << "the clock source set while it was gone";
    EXPECT_TRUE(bno055_get_raw_sensor_data(h, &raw));

    // And a begin on the same handle brings it up from scratch.
    EXPECT_TRUE(bno055_begin(h, 12));
    EXPECT_TRUE(bno055_get_quaternion(h, &q));
    bno055_destroy(h);
    EXPECT_EQ(fakedev::openFakeDescriptors(), 0);
}

}  // namespace
