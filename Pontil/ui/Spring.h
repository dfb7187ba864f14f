#pragma once

namespace pontil {

// A spring animation's progress from 0 to 1, given like the Mac's springs by
// its response (the period of the undamped spring, in seconds) and damping
// fraction (1 settles without overshoot, less bounces). With ω = 2π/response
// and ζ the damping fraction, an underdamped spring follows
// x(t) = 1 − e^(−ζωt)(cos ω_d t + (ζω/ω_d) sin ω_d t), ω_d = ω√(1 − ζ²);
// critically and over-damped springs follow the same equation's limits.
// Plain values; any thread.
class Spring {
  public:
    Spring(double response, double dampingFraction);

    double value(double t) const;
    // dx/dt at t, per second.
    double velocity(double t) const;
    // When the spring is within `tolerance` of rest at 1 and stays there:
    // its motion's envelope has shrunk below it. Animations run this long.
    double settlingTime(double tolerance = 1e-3) const;

    double response() const { return response_; }
    double dampingFraction() const { return zeta_; }

  private:
    double response_;
    double zeta_;
    double omega_;
};

}  // namespace pontil
