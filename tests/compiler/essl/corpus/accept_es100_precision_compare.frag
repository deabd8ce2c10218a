precision mediump float;

struct Level {
    float value;
};

uniform Level levels[2];

void main()
{
    // Uniforms read at 32 bits compared with mediump constants.
    float lit = 0.0;
    for (int i = 0; i < 2; i++)
        if (levels[i].value <= 0.5)
            lit += 0.25;
    gl_FragColor = vec4(lit);
}
