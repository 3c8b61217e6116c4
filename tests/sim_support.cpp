// Part of every unit test binary: keeps the sim backend linked even before a scenario uses it.
#include "platform/sim/sim_backend.h"
