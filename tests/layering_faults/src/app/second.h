#pragma once

void second();
