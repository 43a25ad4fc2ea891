// A "../" include, even into a folder it may use.
#include "../../base/text.h"
