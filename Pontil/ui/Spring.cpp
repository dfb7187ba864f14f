#include "Pontil/ui/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pontil {

Spring::Spring(double response, double dampingFraction)
    : response_(std::max(response, 1e-3)),
      zeta_(std::max(dampingFraction, 1e-3)),
      omega_(2 * std::numbers::pi / response_) {}

double Spring::value(double t) const {
    if (t <= 0) return 0;
    const double a = zeta_ * omega_;
    const double decay = std::exp(-a * t);
    if (zeta_ < 1) {
        const double b = omega_ * std::sqrt(1 - zeta_ * zeta_);
        return 1 - decay * (std::cos(b * t) + (a / b) * std::sin(b * t));
    }
    if (zeta_ == 1) return 1 - decay * (1 + omega_ * t);
    const double b = omega_ * std::sqrt(zeta_ * zeta_ - 1);
    return 1 - decay * (std::cosh(b * t) + (a / b) * std::sinh(b * t));
}

double Spring::velocity(double t) const {
    if (t <= 0) return 0;
    const double a = zeta_ * omega_;
    const double decay = std::exp(-a * t);
    const double w2 = omega_ * omega_;
    if (zeta_ < 1) {
        const double b = omega_ * std::sqrt(1 - zeta_ * zeta_);
        return decay * std::sin(b * t) * w2 / b;
    }
    if (zeta_ == 1) return decay * w2 * t;
    const double b = omega_ * std::sqrt(zeta_ * zeta_ - 1);
    return decay * std::sinh(b * t) * w2 / b;
}

double Spring::settlingTime(double tolerance) const {
    if (zeta_ < 1) {
        // |x − 1| stays under the envelope e^(−ζωt)/√(1 − ζ²).
        const double amplitude = 1 / std::sqrt(1 - zeta_ * zeta_);
        return std::max(0.0, std::log(amplitude / tolerance) / (zeta_ * omega_));
    }
    // Without overshoot x rises steadily: find where it comes within reach.
    double lo = 0, hi = response_;
    while (1 - value(hi) > tolerance) hi *= 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (1 - value(mid) > tolerance ? lo : hi) = mid;
    }
    return hi;
}

}  // namespace pontil
