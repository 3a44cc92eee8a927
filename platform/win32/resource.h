#pragma once

// Resource ids shared by slideshow.rc and the code that loads the resources.

// The application icon: the first icon group, so it is the one Explorer shows.
#define IDI_SLIDESHOW 1
