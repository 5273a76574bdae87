/*
 * Runs the application; the process exits with zero when run returns.
 */
#include "app/startup.hpp"

int main()
{
    lv::app::run();
}
