#pragma once

#include "signin/profile/AvatarManager.h"
