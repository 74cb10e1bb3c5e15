#pragma once

#include "app/second.h"
