// SPDX-License-Identifier: MIT
#include "self_calibration.hpp"

#include <algorithm>
#include <cmath>

namespace navletsim {

namespace {

// Still: no rotation to speak of, and nothing but gravity on the accelerometer.
constexpr double kStillDps = 1.0;
constexpr double kStillMs2 = 0.3;
// Two directions count apart when they are more than this far apart.
constexpr double kDistinctCos = 0.7071;  // 45°
// Gravity this far from where a still spell began: the chip was turned
// between two samples, and lies still in a new position.
constexpr double kTurnedCos = 0.94;  // 20°
// Directions kept at most (more than 45° apart, a sphere holds fewer).
constexpr std::size_t kMaxDirections = 64;
// Distinct directions that make levels 1, 2 and 3.
constexpr int kPosesForLevel[3] = {2, 4, 6};
constexpr int kFieldsForLevel[3] = {2, 4, 6};

double norm(const Vec3& v) noexcept {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

double cosBetween(const Vec3& a, const Vec3& b) noexcept {
    const double n = norm(a) * norm(b);
    return n == 0 ? 1 : (a.x * b.x + a.y * b.y + a.z * b.z) / n;
}

// Adds the direction of `v` when it is far enough from every one kept.
void addDirection(std::vector<Vec3>& kept, const Vec3& v) {
    const double n = norm(v);
    if (n == 0 || kept.size() >= kMaxDirections)
        return;
    const Vec3 u{v.x / n, v.y / n, v.z / n};
    for (const Vec3& k : kept) {
        if (u.x * k.x + u.y * k.y + u.z * k.z >= kDistinctCos)
            return;
    }
    kept.push_back(u);
}

int levelOf(std::size_t count, const int (&needed)[3]) noexcept {
    int level = 0;
    for (int n : needed) {
        if (static_cast<int>(count) >= n)
            ++level;
    }
    return level;
}

}  // namespace

void SelfCalibration::setStep(std::chrono::milliseconds step) noexcept {
    stepS_ = std::chrono::duration<double>(step).count();
}

void SelfCalibration::reset() noexcept {
    const double step = stepS_;
    *this = SelfCalibration{};
    stepS_ = step;
}

void SelfCalibration::pause() noexcept {
    stillS_ = 0;
    poseCounted_ = false;
}

void SelfCalibration::sample(const MotionState& s, double periodS, Use use) {
    const Vec3& w = s.gyroDps;
    const bool still = std::max({std::fabs(w.x), std::fabs(w.y), std::fabs(w.z)}) < kStillDps &&
                       std::fabs(norm(s.accel) - STANDARD_GRAVITY) < kStillMs2;
    if (still && stillS_ > 0 && cosBetween(s.accel, spellGravity_) < kTurnedCos)
        pause();
    if (!still) {
        pause();
    } else {
        if (stillS_ == 0)
            spellGravity_ = s.accel;
        stillS_ += periodS;
        if (use.gyr)
            gyroStillS_ += periodS;
        if (use.acc && !poseCounted_ && stillS_ + 1e-9 >= stepS_) {
            poseCounted_ = true;
            addDirection(poses_, s.accel);
        }
    }
    if (use.mag)
        addDirection(fields_, s.mag);
}

int SelfCalibration::gyro() const noexcept {
    if (stepS_ <= 0)
        return gyroStillS_ > 0 ? 3 : 0;
    return static_cast<int>(std::min(3.0, std::floor(gyroStillS_ / stepS_ + 1e-9)));
}

int SelfCalibration::accel() const noexcept {
    return levelOf(poses_.size(), kPosesForLevel);
}

int SelfCalibration::mag() const noexcept {
    return levelOf(fields_.size(), kFieldsForLevel);
}

}  // namespace navletsim
