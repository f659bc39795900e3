// morv.Parasite: named data attached to the host or one of its objects.
#include "module/common.h"
#include "module/types.h"

namespace {
struct ParasiteObject {
  PyObject_HEAD
  MorvParasite *para;
};
}  // namespace

PyTypeObject PyMorvParasite_Type = morv::make_type("morv.Parasite", sizeof(ParasiteObject), [](PyTypeObject &type) {
  (void)type;
});
