#pragma once

#include "apps/deeplinks/DeepLinkManager.h"
