// Saving an applied calibration as apply does: offset, reference unit and its
// thousandths in one complete copy of the calibration file, synced and renamed
// over it. Runs in a temporary directory of
// the file system that holds /tmp (set TMPDIR to measure another).
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/config/config_loader.h"

namespace {

void save_calibration(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/calibration-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern.data());
    const std::string path = (dir / "calibration.conf").string();
    std::ofstream(path) << "# Calibration of the load cell.\noffset=84530\n\nref_unit=20\nref_unit_thousandths=450\n";
    int round = 0;
    for (auto _ : state) {
        ++round;
        if (config_loader::save_calibration(path.c_str(), 84530 + round, 20, 450 - round % 3) != 0)
            state.SkipWithError("the calibration file was not saved");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(save_calibration)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
