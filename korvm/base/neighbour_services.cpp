// The table of the neighbouring subsystems' services.
#include "korvm/base/neighbour_services.h"

MvlNeighbourServices& mvl_neighbour_services() {
  static MvlNeighbourServices services;
  return services;
}
