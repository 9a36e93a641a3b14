#include "frame_splitter.h"
