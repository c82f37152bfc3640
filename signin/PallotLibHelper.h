#pragma once

#include "signin/identity/PallotLibHelper.h"
