#include "app/ui/logos.h"

namespace omb::ui {

const char* const LOGO_48_PNG_B64 =
    "iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAYAAABXAvmHAAAAB3RJTUUH6gwVDRQiKirdCgAABM5J"
    "REFUaN7tWkFMG0cUfWBgDRRsYxwXgVhBgUgUFZPQS2NEAxGX0ORiKYgeHIlTTpYqQSpZKkoqH3BO"
    "nHJAHMgBEQWpJeVEE1oSN1KVqJiCrMhtQCZGDjUxGGrwmi7uIZgaZ9Y7u17kRsq7+c/M/+/Nzs7+"
    "+WPgPbKLHLEOLntvCYBOABYAHQAqTphTAMAsgEkAD82O8R1ZAlz23kIA/QBunDBhMQwCuGV2jO9R"
    "C3DZez8C8GeWiaeizuwYfyEq4H9KXlDEMQGHy2Y32yxFUJS8nHJTGvuzzY4CxzgePYHD3WZbyUiM"
    "zgC1thwH+zHs+F9k7vA/lCZ2p7wkY2dGZDV6GJrPoar9ElRMoWA/ntuDf24KwYUn4MKv5YbrBPB9"
    "qgCLHE9qvRG1F63QNTRT9VcxhWC7esB29WDT68by9B1EQ+tSw1pIAjqkeMjJyUVlWzfYrityZxG6"
    "BhPOfmWCb2YC/kc/SBl6xDVZAPUXVlWgRqP1OkrZBtnkk8F29UB3+gw8Y0PgY1GaIUdcc2l6p5Jv"
    "sTkVI59AKduAFpsTqgK1pHF5Ujrn5OSi0XodjEafth8XDmH92SwiAR94LgoVo0ZxBQtjawcYTZng"
    "OEajx8dXv8biyE3E4wfKC6hs604780G3C74H98BtbbzVFnr+G17+9B0YrQHsBQsMJjPRR0l1PSrb"
    "uuF/dJ+KE/USUuuNaV/YpVEHvJO3ieSTwW0F4Z28jaVRh2AftusK1GVGZQXUXrQKts0PDyC84qF1"
    "BQAIr3gwPzwgHK/bSuWHSgCjLRfc55dGHdgNrkkin8BucE3wSegamkXfNWoBhk8+I9qDbpfkmU9F"
    "eMWDv9wuctzmc8oIqGq/RLT7HtzLiHwCqwJ+qj6/nLkAVYGamNtw4ZDoC0sLbmsDse0QMXbGAvI/"
    "0BDt689mFSGfwKun8vyJCyguIdojAZ+iAiKB1ZMRkJuXT7TzHFXOQg2ek3cQFBVw8M8+0a5ipOUs"
    "Ykh3hshIwH6EXJYprmAVFSDXn7iAv8NEu7H1vKICjK2SjiP0AvhYFDz3dk2J0ejBaA2KkGe0BmKW"
    "SoorWQAA+OemiHb2gqxTKLUfobiSBQQXnhDtBpMZmprGjMhrahoFU2uhuJIFcOHX2PS6iW1NfXYU"
    "GSplkS8yVKKpz05s2/S6qaoW1On08vQdwbYWm1Pyk9DUNKLF5pQVT5aAaGgdvpkJwfamPjvqLdfA"
    "aMvT+mG05ai3XBOceQDwzUxQl1okHSnXHk9Dd/qM4LHylMmMUyYzYtshvHo6i0hgFTy3BxVTiOKK"
    "anz4aQcKSsvSxtj2ebH2eJqakyQB8XgcnrEhtNicaQ8bBaVlqO6UvkNx4RA8Y0OIx+PUY5KXUIBm"
    "AB+LYn54ADurXskE02Fn9Q/MD/fT1oWOuCYLoM5n+VgUiyPfwvfjXUXI+2bu4veRG7Tkj3FNXkKT"
    "AL6k9RCPH8A/dx8bi7+i9gsrdPV0tdFkbHoXsDw9Jqc2OkkS8FDO7EVD6/CMOZFfXALj2fOoar+c"
    "NlPlY1H4f55CcOGXTKrTR1xTb2i+QfYv9cQwaHaM30z8SP0O3Mo2Owoc43hMwOHdU122GaZBXep1"
    "6zt/zUpMJQ47FuHNJXO2MYg3N5PES7Z3/q8G75Ft/AsDIpdhCgWTPQAAAABJRU5ErkJggg=="
    ;

const char* const LOGO_272_PNG_B64 =
    "iVBORw0KGgoAAAANSUhEUgAAARAAAAAoCAYAAAA2VKVhAAAAB3RJTUUH6gwVDRQiKirdCgAACqZJ"
    "REFUeNrtnX1wVNUVwH8bEpjwEQmfIz4VvIbA0xBiQf8wYlthhmk7ooUBZUKtA05RodoKdRwqbYEo"
    "FnQE0kKLWiuYotUp6GDbqbTTig5f5Sv4JIYnpPNES4KhgRglkO0f9y2+7Lu7+3azySZwfzNMJud+"
    "nXfJnj333HPvA41Go0mRkEq4fdHMEDAOKAOmAFd30Pi1wBZgI7CntLwynOkJ0Wg0wfEZkO2LZo4C"
    "/kLHGY1Y1AKTS8srD2d6UjQaTTDaGJDti2ZOBP6WYZ0mlZZXvp1hHTQaTQAuGBDX8/gg0wq5jNae"
    "iEbT9QnBhZjHUTp/2RKLWmCEjoloNF2bLPfnOLqO8cDVZVymldBoNPHJdn+WpdpB7uBh9L+2iPyR"
    "xfQdNoKc3v1oaT7DGcemoeYgp45U0Vx3PJWuy4DdmZ4gjUYTm4gBmZJsw0HX30ThjPkQ8u8E5/Tu"
    "R/7IseSPHCsF4TDVr1Zw8v1dhFtbgw4xBXgo0xOk0WhiEzEggZcvuYOHUTRnMTl9+gUfJRSicMZ8"
    "WpoaqXpuaVCPpCstqTQajYLsZCrnF5ZgzlqQ8mA5ffK44aEVWBtW0lC9r1Me0BTGVcDdwG1AITAI"
    "GTyuB2zg78Arlu182CkKBdN5P1DsEW2zbGfipTK+pvuQFbTigFHtMx5ezFkLyC8c26EPZgoj1xTG"
    "GqAGWA5MAq4CegO5wJXA14ElgGUK40VTGJd1qFIazUVGIA8kd/AwRpepjcfZ0w3YW17gs8N728hD"
    "WVnkFxQjpsymZ16+r505ayF7Vy1MNcAaF1MYg4G3CL6T0wO4B7jJFMZky3Zq066URnMRktADCYWy"
    "GHPfYmVZzWtr2f3UPJ/xAAi3tvJZ9T52/3IeNa+vU7YvmvM4oazATlAgTGH0ADahNh6fAG8Cm5G5"
    "JtGMAjabwshNq1Ldj2rggOffkUwrpOmaJPRABl53I9m9/QHTqvVLaKytDjTIiX3v8EVDHUVzHm8j"
    "z+mTx8DrbqS+akc6n2ku8M0oWSvwCLDasp0L20CmMGYBzwE9PXXHAo8Bi7lEsWxnRqZ10HQP4huQ"
    "UIjCu+b7xB++tjaw8YjQeOwwNa+vo2Dq3DbykdPnUX9oJ4Tbn3RqCiMbWKgoWmzZzrPRQst2NpjC"
    "6AWsjyqabwpjhWU7pz19H0YGYSNss2xnoimMyUjjNA4ZnN0PPG3Zzpuett8CfgzcAPQCDgMvAOss"
    "2zmfxPMVAz9Bxm4GIj2qt4Byy3aOx2izH0VA1BRGidvXBGAo8A/LdibFa+OWDQWqgMGe8neBCVHG"
    "eShgAQM89bYDt3rrabo3cdcPuYMu98nOnm6g7sC7KQ12Yv92zp5uaCMLhULKcVJkPP7t33pgRZw2"
    "zyMDrV764/difJjC+CnwZ2Ci2+Yy4FbgDVMYj7l1VgJbkbtA+cgg7g1ABfBS0AdzvaVdwExgGNIQ"
    "DQceAN43hXFTEn1NB3YAd7l99SDG1Q7RWLbzX+C+KPHNwLwo2VraGo9GYJY2HhcXcQ1I/rVFPpm9"
    "5YXUvYVwGHvz8z5xf1GUQmdKJihkWy3bORurgWU7YeBPiqJbE4w1Dlgap3ypKYxfIb2TWMw0hREk"
    "ie96pMfSM0Z5f2Cr+62fCAG8qOgrkAFx52wLcunn5QlTGCMATGHcDdwZVT7fsp1jQcfQdA/iGpD+"
    "BcU+WeOx9h2SVS198keOSdfzjFDIDgRod1AhG56gTWTL95/AGuSyxEsPpHcQ0WE1sEfRz+wA+g1F"
    "LjffAB4GyoFPo+oMBH4RoK/hyG1skHkwO9y+AhsQl4dpG1ztA/zWNWKro+r+0bKdwN6WpvsQNwbS"
    "9wr/5/Hcl83tGlDVvp9xbbqeZ6BCdjJAu3qFbFCAdr+2bOdBAFMY/YGPkUsUL9uAyZbtnDOFkYOM"
    "C3gfeHzAZ3vGsp0L3owpjHVuX94Id5kpjB9ZtpPoP6kOmGrZzjue/q4JqAcAlu00mcIoQ8Y1In9H"
    "E4H3oubuY2RgW3MREtcDyemT5xe2N9ipaJ/du2+m5yHZb1+A88CTkV8s2zkFHFLUW27Zzjm3Tgsy"
    "89XLEFMYicY/6x3L7csBfhdVrw/wtQC6/8BrPNz+Pkp2Aizb2QksixJ7DVEY+L5lO58l27emexDX"
    "gLQ0nfYLQ6l81uK3b/n8dAodKVF5GwMDtBugkCXyXI66H+J4bcLIJU68OlnEjm14x1J5SaolUSJP"
    "ogF5D226WIZcBqlYZdmOvl3uIiauATnzse2TZfdqX46Vqv0Zx06hJyVHFbLiAO1UdY4maPOpQhYd"
    "rD3heh1eVBY4kVWuiyE/oZAlOuVYnc6dEHcbemOM4o3J9KXpfsQ1IA01/thi3vBC2kPe1f72qnFS"
    "5F8K2bdNYcT8hneXD3cG7MvLlwH0+UIhS8WFGxxDPkQhS+TONaUwfkxMYVyJfxkT4fl4c6/p/sQ1"
    "IKeOVPlk4vbZqS9jQiHEFP+mg2qcFNkN/CdKNgh1clmE2UBBtErI4GdXYYQpDFVQVxXvSDqWkSqu"
    "8f09chtZRTHxt7o13Zy4BqS5/hPkMv4reublM6T45pQGG1Jc6j9YFw6747QfN1ipShpbYgrjIVMY"
    "bZ7X3UWoUNSv8GahdgF6IrNGvboPA+6NqtcE/LsT9XoE+Ibn9/PAH6LqLDCFMSF4l5ruRPxU9nCY"
    "6lcq5M1jHgqm3c8Xp+poPBY8nT1v+CgKpvl386pfrUhLGruHtcA02iaCZQHPAo+awtiN/EMvQZ3r"
    "cRB4Ip0KpYmFpjAEchdnEDIbNHqb7OUAW7hpwRTGGPxLl5XAIuQ2dWR7Ogt4yRTGGMt2GjM1eZqO"
    "IeFR2JOHdil3SYrmLGZIyS2BBhlScovvIB3IXZ6T7+9K6wO5Qb3pgOrGosuB25Exj+GK8hrgjs76"
    "ECbB/9yf30V6TD8Hroiqc5JOOgDonh96GZlOH+ED4Gfu/N9D2/jP1chkO81FRkIDEg63UrV+ibKs"
    "YOpcxj9awYBRJf7CUIgBhSWMf7TCd4AuQtVzS5K5IzUwlu2cAEqR3khLgCatyA/EjZbtJNp9yQR7"
    "kJmfsSbrFPAd95xKZ7AcmV4f4Txwr2U7XwJYtvMBEP2N8T1TGFM7a8I0nUOgC4Wa645jbVipvJGs"
    "Z7/8mJcNxcPasLJDLhO60L/tfA48YArjKeQBtNuAkXx1peFJvrrScJNlO8kdL+5kLNtZZQpjBzLu"
    "cAsyd+VT5EG9ZbFO46YbUxi34b/s+mk3qczLM8AdyIN2EX5jCuM9y3bSE/TSZJzIi6UCBSHaeydq"
    "BGvDChqq9yesV1pe2c6sNY1G05FEljCBrvBrqN7H3lULaWlKLRbW0tTI3lULAxmPoDppNJrMETEg"
    "gVObm+uOs+vJ+6netDrw7kk4HKZ60xp2L38wmWVLOtOtNRpNBxCJgWwEfphMw/pDO6k/tFO+mU64"
    "b6a74hqye/flXPMZzjgf0fDhAU7ZKb+ZTqdBazRdnIgB2YNcMiT9MqfmuuM01x3nkx1/TadetagP"
    "imk0mi5EFkBpeWUYmJxpZTxMdnXSaDRdmAt5IKXllYeRL1/KNJNcXTQaTRenTSJZaXnl28BoMrMD"
    "UguMdnXQaDTdAGWexfZFM0PIS4PLgCl03Iuua5G7LRuBPXrZotFoNBrNJcL/AbrUNyPYwHQLAAAA"
    "AElFTkSuQmCC"
    ;

LogoImages make_logo_images(tk::Interp& tk) {
    LogoImages out;
    try {
        out.logo_48 = tk.call({"image", "create", "photo", "-format", "png", "-data", LOGO_48_PNG_B64});
        out.logo_100 = tk.call({"image", "create", "photo", "-format", "png", "-data", LOGO_272_PNG_B64});
        tk.call({"wm", "iconphoto", ".", "-default", out.logo_48});
    } catch (const std::exception&) {
        if (!out.logo_48.empty()) tk.try_call({"image", "delete", out.logo_48});
        if (!out.logo_100.empty()) tk.try_call({"image", "delete", out.logo_100});
        out = {};
    }
    return out;
}

}  // namespace omb::ui
