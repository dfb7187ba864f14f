// The spring curve from a response and a damping fraction: its start, its
// overshoot, its rest, and how long views run it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Pontil/ui/Spring.h"

namespace pontil {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(Spring, UnderdampedFollowsTheEquation) {
    // The carousel's spring: response 0.42 s, damping fraction 0.86.
    const Spring spring(0.42, 0.86);
    const double w = 2 * kPi / 0.42, a = 0.86 * w, b = w * std::sqrt(1 - 0.86 * 0.86);
    EXPECT_EQ(spring.value(0), 0);
    EXPECT_EQ(spring.velocity(0), 0);
    for (double t : {0.01, 0.1, 0.25, 0.5}) {
        const double x = 1 - std::exp(-a * t) * (std::cos(b * t) + a / b * std::sin(b * t));
        EXPECT_NEAR(spring.value(t), x, 1e-12) << t;
        // The velocity is the curve's slope.
        const double h = 1e-6;
        EXPECT_NEAR(spring.velocity(t), (spring.value(t + h) - spring.value(t - h)) / (2 * h), 1e-4)
            << t;
    }
    // The one overshoot peaks half a damped period in, at 1 + e^(−aπ/b).
    EXPECT_NEAR(spring.value(kPi / b), 1 + std::exp(-a * kPi / b), 1e-12);
    EXPECT_GT(spring.value(kPi / b), 1.0);
}

TEST(Spring, SettlesWithinToleranceAndStaysThere) {
    struct Case {
        double response, damping;
    } cases[] = {{0.42, 0.86}, {0.3, 0.5}, {0.5, 1.0}, {0.4, 1.6}};
    for (const Case& c : cases) {
        const Spring spring(c.response, c.damping);
        const double settle = spring.settlingTime();
        EXPECT_GT(settle, 0) << c.damping;
        for (double t = settle; t < settle * 3; t += settle / 50)
            EXPECT_LT(std::fabs(1 - spring.value(t)), 1e-3) << c.damping << " at " << t;
        // Not wildly longer than needed: still moving visibly halfway.
        EXPECT_GT(std::fabs(1 - spring.value(settle * 0.5)), 1e-3) << c.damping;
    }
    // The carousel's spring settles in about half a second.
    EXPECT_NEAR(Spring(0.42, 0.86).settlingTime(), 0.58, 0.05);
}

TEST(Spring, DampedAtLeastCriticallyNeverOvershoots) {
    for (double damping : {1.0, 1.6}) {
        const Spring spring(0.4, damping);
        double previous = 0;
        for (double t = 0.01; t < 2; t += 0.01) {
            const double x = spring.value(t);
            EXPECT_LE(x, 1.0) << damping;
            EXPECT_GE(x, previous) << damping;
            previous = x;
        }
    }
}

}  // namespace
}  // namespace pontil
