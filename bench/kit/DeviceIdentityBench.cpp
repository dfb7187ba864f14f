#include <benchmark/benchmark.h>

#include "PontilKit/link/DeviceIdentity.h"

namespace pontil {
namespace {

// A received name is cleaned once per identity; however long it is, only its
// first characters are looked at. Compare the two runs: they should be close.
void sanitizeName(benchmark::State& state) {
    std::string name = "  " + std::string(size_t(state.range(0)), 'n') + "  ";
    for (auto _ : state) benchmark::DoNotOptimize(DeviceIdentity::sanitizeName(name, "Device"));
}
BENCHMARK(sanitizeName)->Arg(40)->Arg(1 << 20);

void parseIdentity(benchmark::State& state) {
    DeviceIdentity id;
    id.deviceId = DeviceIdentity::newDeviceId();
    id.deviceName = "Kitchen Laptop";
    id.protocolVersion = 8;
    id.incomingCapabilities = Capabilities::mvp();
    id.outgoingCapabilities = Capabilities::mvp();
    id.tcpPort = 1716;
    std::string line = id.toPacket().serialize();
    for (auto _ : state)
        benchmark::DoNotOptimize(DeviceIdentity::fromPacket(NetworkPacket::parse(line)));
}
BENCHMARK(parseIdentity);

}  // namespace
}  // namespace pontil
