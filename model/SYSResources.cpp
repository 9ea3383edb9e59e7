#include "model/SYSResources.h"
