// The main window's MiniPRESTO controls behind the controller's binding (minipresto/PageControls.h):
// each control is found by its object name and driven through its Qt widget. GUI thread only.
#pragma once

#include "minipresto/PageControls.h"

class TForm1;

std::unique_ptr<TMPPageControls> MakeQtPageControls(TForm1& form);
