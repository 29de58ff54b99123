# A compressor of the user's own: base64 one way, base64 -d the other.
printf '#!/bin/sh\nif [ "$1" = -d ]; then exec base64 -d; fi\nexec base64\n' > b64
chmod +x b64
