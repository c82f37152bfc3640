#pragma once

#include "ui/panels/PanelDataManager.h"
