#pragma once

#include "signin/identity/TollanLibHelper.h"
