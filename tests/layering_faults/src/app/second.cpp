#include "app/second.h"

#include "app/first.h"

void second() {}
