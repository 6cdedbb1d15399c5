// Saving an applied calibration: the two settings of the calibration file
// rewritten one after the other, each through a complete copy that is synced
// and renamed over the file, as apply does. Runs in a temporary directory of
// the file system that holds /tmp (set TMPDIR to measure another).
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/workspace/config_loader.h"

namespace {

void save_calibration(benchmark::State& state) {
    spdlog::set_level(spdlog::level::warn);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/calibration-bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern.data());
    const std::string path = (dir / "calibration.conf").string();
    std::ofstream(path) << "# Calibration of the load cell.\noffset=84530\n\nref_unit=40\n";
    int round = 0;
    for (auto _ : state) {
        ++round;
        if (config_loader::replace_opt_in_opt_config(path.c_str(), "offset", std::to_string(84530 + round)) != 0 ||
            config_loader::replace_opt_in_opt_config(path.c_str(), "ref_unit", std::to_string(40 + round % 3)) != 0)
            state.SkipWithError("the calibration file was not saved");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(save_calibration)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
