// Controller operations whose full behaviour belongs to later units: each does here only what the
// constructor and the window rely on today. Whoever builds one in its own unit deletes it from here.
#include "minipresto/Miniprestocontroller.h"
