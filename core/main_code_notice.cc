#include "core/main_code_notice.h"

MainCodeNotice gMainCodeNotice;
