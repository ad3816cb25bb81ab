#pragma once
// The main of a benchmark program that draws (Qt's offscreen GUI platform
// unless another is set): runs the benchmarks, then `teardown` while the
// application object still exists. Benchmarks of widgets pass QApplication.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

namespace mivo::bench {

template <class App = QGuiApplication, class Teardown = void (*)()>
int runWithGuiApp(int argc, char** argv, Teardown teardown = [] {})
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    teardown();
    benchmark::Shutdown();
    return 0;
}

} // namespace mivo::bench
