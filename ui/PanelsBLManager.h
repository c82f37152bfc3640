#pragma once

#include "ui/panels/PanelsBLManager.h"
