#pragma once

#include "signin/identity/TollanEnv.h"
