#include "instance.h"

HINSTANCE g_instance;
