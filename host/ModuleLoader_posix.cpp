// Creating the class on Linux: the library's own class factory.
#include "ModuleLoader.h"

namespace host {

orva::IORVACorpInfo *ModuleLoader::createObject(QString *error)
{
    return createFromLibrary(error);
}

} // namespace host
