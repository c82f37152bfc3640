#pragma once

#include "signin/profile/UserProfileData.h"
