// ns_gateway.cpp -- gateway start-up and shut-down against the naming service.
#include "ns_gateway.h"

#include "broker.h"
#include "ns_name.h"
#include "ns_root.h"

#include <iostream>

std::string gateway_reference_or_exit(const std::string& reference_file,
                                      const std::string& reference_text,
                                      const char* bang_gap) {
  if (reference_file.empty()) return reference_text;
  std::string word;
  switch (read_first_word(reference_file, word)) {
    case WordRead::ok:
      return word;
    case WordRead::cannot_open:
      std::cerr << "Can't open " << reference_file << " !" << std::endl;
      break;
    case WordRead::no_word:
      std::cerr << "Can't read reference from " << reference_file << bang_gap << "!"
                << std::endl;
      break;
  }
  broker::exit_process(1);
}

CosNaming::NamingContext_ptr gateway_root_or_exit(const std::string& reference) {
  RootResult root = resolve_root(broker::orb(), reference);
  switch (root.step) {
    case RootStep::ok:
      return root.context._retn();
    case RootStep::convert_system:
      std::cerr << "Can't convert Naming Service deamon IOR to object:\n"
                << root.exception << std::endl;
      break;
    case RootStep::convert_other:
      std::cerr << "Unexpected exception!\n"
                << "\tCan't convert Naming Service deamon IOR to object!" << std::endl;
      break;
    case RootStep::convert_nil:
      std::cerr << "Error: rootContext is nill!" << std::endl;
      break;
    case RootStep::narrow_system:
      std::cout << "Can't narrow to CosNaming::NamingContext! \n"
                << root.exception << std::endl;
      break;
    case RootStep::narrow_other:
      std::cout << "Can't narrow to CosNaming::NamingContext! \n"
                << "UNKNOWN exception!!!" << std::endl;
      break;
    case RootStep::narrow_nil:
      std::cout << "Error: rootContext is nill!" << std::endl;
      break;
  }
  broker::exit_process(1);
}

void gateway_bind_or_exit(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                          CORBA::Object_ptr object, int rebind, bool alternate_spelling) {
  try {
    bindPath(root, name, object, rebind);
    return;
  } catch (const CosNaming::NamingContext::InvalidName&) {
    std::cerr << "Create association in Naming Service failed!\n"
              << "  The given name has invalid format. A name without any name component "
                 "is invalid. A name which contains a NameComponent whose id is zero or is "
                 "an empty string is also invalid. For more details please refere to any "
              << (alternate_spelling ? "specification" : "specyfication")
              << " of a string representation of names in Naming Service." << std::endl;
  } catch (const CosNaming::NamingContext::AlreadyBound&) {
    std::cerr << "Create association in Naming Service failed!\n"
              << " The given name is already bound to other object. At any time, only one "
                 "object can be bound to a given name in a naming context."
              << std::endl;
  } catch (const CORBA::SystemException& e) {
    std::cerr << "Create association in Naming Service: Unexpected system exception\n"
              << e << std::endl;
  } catch (...) {
    std::cerr << "Create association in Naming Service failed\n"
              << "Unexpected exception " << std::endl;
  }
  broker::exit_process(1);
}

void gateway_unbind_or_exit(CosNaming::NamingContext_ptr root, const CosNaming::Name& name,
                            const char* what, const char* owner) {
  try {
    root->unbind(name);
    std::cout << "\nUnbinding " << what << " from the Naming Service database succeded"
              << std::endl;
    return;
  } catch (const CORBA::SystemException& e) {
    std::cerr << "Can't unbind " << owner << "'s name from the Naming Service database:\n"
              << e << std::endl;
  } catch (...) {
    std::cerr << "Can't unbind " << owner << "'s name from the Naming Service database!"
              << std::endl;
  }
  broker::exit_process(1);
}
