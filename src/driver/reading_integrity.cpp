// SPDX-License-Identifier: MIT
#include "driver/reading_integrity.hpp"

#include <mutex>
#include <string>

#include "bus/hold.hpp"
#include "driver/hex.hpp"

namespace navletlib {

checks::Limits readingLimits(BNO055::Impl& impl) {
    MutexLock lock(impl.busMutex);
    const OpMode mode = impl.currentMode;
    const SensorSettings& s = impl.page1.sensors;
    // Settings the application left alone: the chip's power-on values, or
    // in AMG those navlet writes.
    const std::uint8_t acc =
        s.acc.value_or(mode == OpMode::AMG ? reg::ACC_CONFIG_AMG : reg::ACC_CONFIG_POWER_ON);
    const std::uint8_t gyr =
        s.gyr0.value_or(mode == OpMode::AMG ? reg::GYR_CONFIG_0_AMG : reg::GYR_CONFIG_0_POWER_ON);
    return checks::limitsFor(mode, static_cast<std::uint8_t>(acc & reg::ACC_RANGE.mask),
                             static_cast<std::uint8_t>(gyr & reg::GYR_RANGE.mask));
}

void countRefused(BNO055::Impl& impl, checks::Verdict verdict) {
    MutexLock lock(impl.busMutex);
    ++impl.readFailures;
    ++impl.link.refused[static_cast<std::size_t>(verdict)];
}

checks::Verdict temperatureStep(BNO055::Impl& impl, std::int8_t celsius) {
    MutexLock lock(impl.busMutex);
    return impl.temperatureWatch.accept(celsius, TemperatureWatch::Clock::now())
               ? checks::Verdict::None
               : checks::Verdict::Range;
}

std::string_view refusedMessage(checks::Verdict verdict) noexcept {
    using V = checks::Verdict;
    switch (verdict) {
        case V::Range:
            return "Reading refused (a value out of range), frame skipped";
        case V::QuaternionNorm:
            return "Reading refused (quaternion not of unit length), frame skipped";
        case V::GravityNorm:
            return "Reading refused (gravity not 1 g), frame skipped";
        case V::AccelSum:
            return "Reading refused (accelerometer is not linear acceleration + gravity), frame "
                   "skipped";
        case V::GravityOrientation:
            return "Reading refused (gravity and quaternion disagree), frame skipped";
        case V::EulerOrientation:
            return "Reading refused (Euler angles and quaternion disagree), frame skipped";
        case V::ReadTwice:
            return "Reading refused (two reads differ), frame skipped";
        case V::None:
            break;
    }
    return "Reading refused, frame skipped";
}

bool frozen(BNO055::Impl& impl, const std::uint8_t* window, std::size_t len) {
    // Before begin the chip runs whatever it powered up with; a
    // configuration operation moves it through Config on purpose.
    if (!impl.configured.load()) {
        return false;
    }
    std::uint8_t mode = 0;
    {
        MutexLock lock(impl.busMutex);
        if (impl.currentMode == OpMode::Config ||
            impl.freezeWatch.saw(window, len, FreezeWatch::Clock::now()) !=
                FreezeWatch::Seen::Frozen) {
            return false;
        }
        mode = static_cast<std::uint8_t>(impl.currentMode);
    }
    // A chip that restarted on its own also shows outputs that stay (zeros,
    // in Config): that is its own case, counted and repaired as such.
    std::uint32_t resets = 0;
    {
        MutexLock lock(impl.busMutex);
        resets = impl.unexpectedResets;
    }
    impl.verifyChipMode();
    {
        MutexLock lock(impl.busMutex);
        if (impl.unexpectedResets != resets) {
            impl.freezeWatch.forget();
            return true;
        }
    }
    // The reset and restore hold the bus like any configuration operation.
    const TryBusHold hold(impl);
    {
        MutexLock lock(impl.busMutex);
        if (!hold.held()) {
            // A configuration operation changes it all anyway; watch again after it.
            impl.freezeWatch.forget();
            return false;
        }
        ++impl.link.freezes;
    }
    impl.log(LogLevel::Warning, "BNO055 outputs frozen while the chip answers (mode " +
                                    hexByte(mode) + "); resetting it and restoring configuration");
    const bool restored = impl.reconnectNow();
    {
        MutexLock lock(impl.busMutex);
        impl.freezeWatch.forget();
    }
    if (!restored) {
        impl.log(LogLevel::Error, "BNO055 configuration not restored after the frozen outputs");
    }
    return restored;
}

}  // namespace navletlib
