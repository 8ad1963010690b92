// A MiniPresto controller on plain controls, without a window, for the analysis tests: the controls
// remember what the controller wrote (minipresto/PlainPageControls.h).
#pragma once

#include "minipresto/Miniprestocontroller.h"
#include "minipresto/PlainPageControls.h"

#include <memory>

namespace tessoral_test {

struct PlainController {
    PlainController() {
        auto owned = std::make_unique<TMPPlainPageControls>();
        page = owned.get();
        controller = std::make_unique<TMiniPrestoController>(std::move(owned));
    }
    TMPPlainControl& operator[](const std::string& name) { return (*page)[name]; }

    TMPPlainPageControls* page = nullptr; // owned by the controller
    std::unique_ptr<TMiniPrestoController> controller;
};

} // namespace tessoral_test
