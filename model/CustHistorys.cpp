#include "model/CustHistorys.h"
