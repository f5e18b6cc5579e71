#include "launcher.h"

HINSTANCE g_instance;
