// The names of every STL and OBJ mesh of Debian's cura package under the test data's cura/
// folder (scripts/fetch-mesh-data.sh), for the tests that run on the whole set.
#pragma once

#include <cctype>
#include <string>

namespace palvex::test {

// A file name as a test name: every character but letters and digits turned into "_".
inline std::string test_name_of(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Every STL and OBJ mesh of Debian's cura package: printer beds (large near-flat plates with
// bevels, fillets, holes and slivers) and a nozzle.
inline const char* const CURA_MESHES[] = {
    "3di_d300_platform.STL", "BIQU_BX_PLATE.stl", "BIQU_SSS.stl", "FelixPro2_platform.obj",
    "FlashForge_DreamerNX.obj", "Hellbot_Magna_2_230.obj", "Hellbot_Magna_2_300.obj",
    "Hellbot_Magna_2_400.obj", "Hellbot_Magna_2_500.obj", "STREAM20PRO_platform.STL",
    "STREAM30PRO_platform.STL", "STREAM30ULTRA_platform.STL", "UltimakerRobot_support.stl",
    "anycubic_chiron_platform.obj", "anycubic_i3_mega_x_platform.stl", "anycubic_mega_zero_platform.stl",
    "anycubic_vyper_platform.stl", "arjun300_platform.stl", "arjunpro300_platform.STL", "artillery_genius.stl",
    "artillery_swx1.stl", "atmat_asterion_platform.stl", "atmat_signal_pro_platform.stl",
    "cremaker_platform_200.obj", "cremaker_platform_220.obj", "deltacomb_dc20.stl", "deltacomb_dc30.stl",
    "diy220_platform.obj", "eryone_er20_plateform.stl", "eryone_thinker_platform.obj", "farm2_platform.obj",
    "flsun_sr.stl", "flyingbear_platform.obj", "hellbot_adonis.obj", "hellbot_hidra.obj",
    "hellbot_hidra_plus.obj", "hellbot_magna.obj", "hms_platform.obj", "inat_proton_x_buildplate.stl",
    "jgaurora_a6_platform.stl", "kingroon_kp3.stl", "kingroon_kp3s.stl", "koonovo.obj", "koonovo_kn3.stl",
    "koonovo_kn5.stl", "liquid_platform.stl", "longer_235mm_platform.stl", "longer_310mm_platform.stl",
    "longer_415mm_platform.stl", "longer_cube2_platform.stl", "lulzbot_mini.stl", "lulzbot_taz_pro_bed.stl",
    "mingda_d2_base.stl", "mingda_d4pro_base.stl", "mingda_rock3_base.stl", "moai.obj", "nozzle.stl",
    "pbr3d_g1_buildplate.stl", "predator_platform.stl", "sapphireplus_platform.stl",
    "sapphirepro_platform.stl", "stereotech_ste320_platform.obj", "tinyboy_fabrikator15.stl",
    "tinyboy_ra20.obj", "trimaker_cosmosII_platform.stl", "trimaker_nebula_platform.stl", "tronxy.stl",
    "twotrees235x235_generic.stl", "twotrees300x300_generic.stl", "twotrees_platform.stl",
    "ultimaker2_platform.obj", "ultimaker2go_platform.obj", "ultimaker3_platform.obj",
    "ultimaker_s3_platform.obj", "ultimaker_s5_platform.obj", "uni_200_platform.stl", "uni_250_platform.stl",
    "uni_300_platform.stl", "uni_mini_platform.stl", "voron0_120_bed.stl", "wanhao_110_110_platform.obj",
    "wanhao_150_150_platform.obj", "wanhao_200_200_platform.obj", "wanhao_225_145_platform.obj",
    "wanhao_300_200_platform.obj", "wanhao_300_300_platform.obj", "zav_big.stl", "zav_bigplus.stl",
    "zav_l.stl", "zav_max.stl", "zav_maxpro.stl", "zav_mini.stl",
};

}  // namespace palvex::test
