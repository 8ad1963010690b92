// A controller on plain page controls holding a built normalised series of Gaussian noise (sigma 1,
// the same samples in every run), for the benchmarks of the steps that work on a built series.
#pragma once

#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PlainPageControls.h"

#include <cstddef>
#include <memory>
#include <random>

namespace tessoral_bench {

// `page`, when given, is set to the controller's page controls.
inline std::unique_ptr<TMiniPrestoController> NoiseSeriesController(std::size_t samples, double tsamp,
                                                                    TMPPlainPageControls** page = nullptr) {
    auto controls = std::make_unique<TMPPlainPageControls>();
    if (page)
        *page = controls.get();
    auto controller = std::make_unique<TMiniPrestoController>(std::move(controls));
    controller->Header.tsamp = tsamp;
    controller->NormalizedSeries.resize(samples);
    controller->ValidMask.assign(samples, 1);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    for (float& v : controller->NormalizedSeries)
        v = noise(random);
    controller->NormMean = 0.0;
    controller->NormSigma = 1.0;
    controller->SeriesBuilt = true;
    return controller;
}

} // namespace tessoral_bench
